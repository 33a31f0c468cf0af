# Writes the service worker (OUT) from its template (IN): the cache's
# version is a hash of every file it keeps (FILES, under DIR), so any change
# to the page makes a new version.
set(hashes "")
set(list "'./'")
foreach(f ${FILES})
  file(SHA256 "${DIR}/${f}" h)
  string(APPEND hashes "${f}:${h}\n")
  string(APPEND list ", '${f}'")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING "${version}" 0 16 CACHE_VERSION)
set(CACHE_FILES "${list}")
configure_file("${IN}" "${OUT}" @ONLY)
