// Helpers of the multiplexer tests: ffmpeg-made media shared by the tests of a build tree.
#pragma once
#include "TestKit.h"
#include <string>

// Makes the named elementary stream once per build tree (in the test cache) and returns the
// path this program opens. Names: "v2_25.m2v" (MPEG-2 352x288 25 Hz), "v1_25.m1v" (MPEG-1
// 352x288 25 Hz), "v2_30.m2v" (MPEG-2 720x480 29.97 Hz), "a48.mp2" (48 kHz 192k layer II),
// "a44.mp2" (44.1 kHz 224k).
std::string Media(const std::string &name);
