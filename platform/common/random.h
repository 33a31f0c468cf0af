// The pseudo-random source beyond RandomBelow (platform/machine.h): the
// emulated PC starts every run it makes from the same seed, as the DOS
// program starts from it once.
#pragma once

void ResetRandomSeed();
