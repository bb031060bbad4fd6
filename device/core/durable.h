// Inside device/core: what a sync or a rename that succeeded still needs
// before its change outlasts the program. On Linux nothing: the kernel has
// it (durable_kernel.cpp). In a web page the user's files live in IndexedDB,
// which the C library's calls never reach: there the page writes them and
// the call waits for it (durable_web.cpp). The build links one of the two.
//
// Threads: any; the web build's waits for the page, so never from the page's
// own thread.
#pragma once

namespace device::fs::detail {

// After a successful sync of the open file `fd`, or (fd -1) a rename.
void made_durable(int fd);

}  // namespace device::fs::detail
