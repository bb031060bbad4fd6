// Test support: the host's own process and file calls (fork, waitpid, kill,
// signal masks, chmod, umask, flock, named pipes, resource limits), for the
// tests that break the programs from outside on Linux. The code under test reaches the file
// system only through device/core; its tests reach the host through here.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
