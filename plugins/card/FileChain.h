// A recorded file with its split parts ("%s.%03d" numbered from 0) moved to its final name
// as one chain: nothing that exists under the final name is deleted or replaced, and a part that
// cannot be moved leaves the whole chain under its old name.
#pragma once
#include <windows.h>
#include <string>

// "name" for part -1, "name.000" for part 0, and so on.
std::string PartName(const char *name, int part);
bool PathExists(const std::string &path);
// Drive and folder of `written` with the file name and extension of `media`.
void FinalNameFor(const char *written, const char *media, char *finalName);
// Moves written and its parts to target and its parts. On refusal or failure returns false with
// kept (MAX_PATH) naming the file that holds the recording.
bool MoveChain(const char *written, const char *target, char *kept);
// True when written exists and it and its parts hold no byte: what an encoder that never ran
// leaves behind.
bool ChainIsEmpty(const char *written);
// True when the first 256 KB of file hold an MPEG video sequence header (a recorded picture).
bool HoldsSequenceHeader(const char *file);
// Deletes written and its parts.
void RemoveChain(const char *written);
// How a file is held by others: free, written by another program (a player plays it as growing),
// or not readable at all. A read-only file is free: only a sharing violation means a writer.
enum class FileHold { kFree, kWritten, kUnreadable };
FileHold HoldOf(const char *path);
// MoveFile, retried while the source is locked (at most 9 attempts, 100 ms apart).
bool MoveWithRetries(const std::string &from, const std::string &to);
