// Linked into every test program but the sound-card tests: the sound cards stay
// unprobed. A PortAudio start-up maps JACK's shared registry, which the
// sound-card tests' private servers create and remove meanwhile, and a program
// that maps it at the wrong moment dies with a bus error before its first test.
// Set before main, so before the modules start; an explicit setting wins.
#include <cstdlib>

namespace {
const bool kHidden = [] { return setenv("QV_HIDE_DEVICES", "cards", 0) == 0; }();
}  // namespace
