// Helpers of the multiplexer tests: shell commands on the Linux host (natively or from Wine),
// test folders and ffmpeg-made media under the build tree.
#pragma once
#include <string>

// Runs a shell command on the Linux host; returns standard output and error together.
// *ok is false when it could not run or did not finish within timeoutMs.
std::string RunHost(const std::string &command, bool *ok, unsigned timeoutMs = 60000);
// A fresh, empty folder under the build tree; native path with a final separator.
std::string MuxTestFolder(const std::string &name);
// The host (Unix) path of a native path.
std::string HostPath(const std::string &nativePath);
std::string ReadAll(const std::string &nativePath);
bool FileExists(const std::string &nativePath);
// Makes the named elementary stream once per run (under bin/zmux_media) and returns its native
// path. Names: "v2_25.m2v" (MPEG-2 352x288 25 Hz), "v1_25.m1v" (MPEG-1 352x288 25 Hz),
// "v2_30.m2v" (MPEG-2 720x480 29.97 Hz), "a48.mp2" (48 kHz 192k layer II), "a44.mp2" (44.1 kHz 224k).
std::string Media(const std::string &name);
// Quoted for the shell.
std::string Q(const std::string &s);
