// The program's own folder and the paths of the files that travel with the
// program (brain.dat, strings\..., the avatar pictures).
#pragma once

#include "device/core/types.h"

// The folder of the program file in device form, with its closing backslash
// (\home\me\varn\ for \home\me\varn\varn-engine). Written once at start,
// before any thread exists; read-only afterwards.
extern char16_t ProgramDir[MAX_PATH];

// Sets ProgramDir from the running program's file name.
void ComputeProgramDir();
// Sets ProgramDir from `moduleFileName`: everything up to and including its
// last backslash. A name without a backslash leaves ProgramDir empty.
void ComputeProgramDirFrom(const char16_t* moduleFileName);

// Returns base, then subFolder, then one backslash, then fileName. With
// ProgramDir as the base the result has a doubled separator
// (\home\me\varn\\brain.dat), which the file calls accept. The result lives in
// a buffer of the calling thread that its next call overwrites; a path longer
// than MAX_PATH - 1 characters is cut. Callable from any thread.
const char16_t* MakePath(const char16_t* base, const char16_t* subFolder, const char16_t* fileName);
