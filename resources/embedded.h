// The program's compiled resources: the bytes of the .res file that the
// build makes from varn.rc. The device registers them for the program's
// module (device/user/resources.h), from which FindResourceW, LoadStringW,
// LoadIconW and the shell read them. Constant data: any thread may read it.
#pragma once

#include <cstddef>

extern const unsigned char kProgramResources[];
extern const std::size_t kProgramResourcesSize;
