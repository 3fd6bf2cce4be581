#pragma once
// What the audio stream unit registers at start-up: the audio stream type and
// its default dispatcher.
#include "buffers/ALOWPins.h"
