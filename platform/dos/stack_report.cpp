// gkmenu-dos-stack: the deepest call path of GKMENU.COM, from the call
// graphs that g++ -fcallgraph-info=su writes beside each object (.ci, VCG
// text). A node carries a function's frame, "N bytes (static)" or "N bytes
// (dynamic,bounded)" -- on i386 the return address and the arguments it
// pushes included; an edge is a call. Functions of other files appear as
// bare nodes and are matched by their (mangled) name with the file that
// defines them.
//
//   gkmenu-dos-stack --root NAME --limit BYTES --reserve BYTES --out FILE GRAPH...
//
// Writes the path, frame by frame, to FILE (to standard error when it does
// not fit, and to standard output without --out), and fails
// (status 1) when the deepest path plus the reserve for interrupts exceeds
// the limit, when a function's frame is unbounded, when a called function
// is defined nowhere, or when calls recurse.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Function {
    std::string name;       // as the compiler prints it
    long frame_bytes = -1;  // -1: no frame known (declared, not defined, here)
    bool unbounded = false;
    std::set<std::string> callees;
};

std::map<std::string, Function> Functions;  // by graph title

// The text of `key: "..."` in a VCG line, with \n kept as written.
std::string Field(const std::string &line, const std::string &key) {
    const size_t at = line.find(key + ": \"");
    if (at == std::string::npos) return "";
    const size_t start = at + key.size() + 3;
    size_t end = start;
    while (end < line.size() && !(line[end] == '"' && line[end - 1] != '\\')) ++end;
    return line.substr(start, end - start);
}

void ReadGraph(const std::string &path) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "gkmenu-dos-stack: cannot read %s\n", path.c_str());
        exit(2);
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("node:", 0) == 0) {
            const std::string title = Field(line, "title");
            const std::string label = Field(line, "label");
            Function &f = Functions[title];
            const size_t name_end = label.find("\\n");
            if (f.name.empty()) f.name = label.substr(0, name_end);
            const size_t bytes_at = label.rfind("\\n");
            if (bytes_at != std::string::npos && bytes_at != name_end) {
                const std::string usage = label.substr(bytes_at + 2);
                const size_t space = usage.find(" bytes");
                if (space != std::string::npos) {
                    f.frame_bytes = atol(usage.c_str());
                    f.unbounded = usage.find("dynamic)") != std::string::npos;
                }
            }
        } else if (line.rfind("edge:", 0) == 0) {
            Functions[Field(line, "sourcename")].callees.insert(Field(line, "targetname"));
        }
    }
}

struct Depth {
    long bytes;
    std::vector<std::string> path;  // titles, caller first
};

std::map<std::string, Depth> Memo;
std::set<std::string> OnPath;
std::vector<std::string> Problems;

Depth Deepest(const std::string &title) {
    const auto memo = Memo.find(title);
    if (memo != Memo.end()) return memo->second;
    const Function &f = Functions[title];
    Depth best{0, {}};
    if (f.frame_bytes < 0) {
        Problems.push_back("called but defined in no call graph: " + f.name + " (" + title + ")");
    } else if (f.unbounded) {
        Problems.push_back("frame of unbounded size: " + f.name);
    }
    if (OnPath.count(title)) {
        Problems.push_back("recursion through " + f.name);
        return best;
    }
    OnPath.insert(title);
    for (const std::string &callee : f.callees) {
        const Depth d = Deepest(callee);
        if (d.bytes > best.bytes) best = d;
    }
    OnPath.erase(title);
    best.bytes += f.frame_bytes > 0 ? f.frame_bytes : 0;
    best.path.insert(best.path.begin(), title);
    Memo[title] = best;
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    std::string root, out_path;
    long limit = 0, reserve = 0;
    std::vector<std::string> graphs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (a == "--limit" && i + 1 < argc) {
            limit = atol(argv[++i]);
        } else if (a == "--reserve" && i + 1 < argc) {
            reserve = atol(argv[++i]);
        } else if (a == "--out" && i + 1 < argc) {
            out_path = argv[++i];
        } else {
            graphs.push_back(a);
        }
    }
    if (root.empty() || limit <= 0 || graphs.empty()) {
        fprintf(
            stderr,
            "usage: gkmenu-dos-stack --root NAME --limit BYTES [--reserve BYTES] [--out FILE] GRAPH...\n");
        return 2;
    }
    for (const std::string &g : graphs) ReadGraph(g);
    if (Functions.count(root) == 0) {
        fprintf(stderr, "gkmenu-dos-stack: no function %s in the call graphs\n", root.c_str());
        return 2;
    }

    const Depth deepest = Deepest(root);
    std::ostringstream report;
    report << "Deepest call path from " << root << " (bytes: frame, then total so far)\n";
    long total = 0;
    for (const std::string &title : deepest.path) {
        const Function &f = Functions[title];
        total += f.frame_bytes > 0 ? f.frame_bytes : 0;
        char row[64];
        snprintf(row, sizeof(row), "%6ld %6ld  ", f.frame_bytes, total);
        report << row << f.name << '\n';
    }
    const long needed = deepest.bytes + reserve;
    report << "calls " << deepest.bytes << " + interrupts " << reserve << " = " << needed << " of " << limit
           << " bytes\n";
    for (const std::string &p : Problems) report << "problem: " << p << '\n';
    const bool fits = needed <= limit && Problems.empty();
    report << (fits ? "fits\n" : "DOES NOT FIT\n");

    if (!fits || out_path.empty()) fputs(report.str().c_str(), fits ? stdout : stderr);
    if (!out_path.empty()) {
        std::ofstream out(out_path);
        out << report.str();
    }
    return fits ? 0 : 1;
}
