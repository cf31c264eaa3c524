// Opening a file the stand-in reads or writes on the caller's behalf, where
// the name comes from a folder we do not control.
#pragma once

#include <sys/types.h>

// Opens `linuxPath` with open(2)'s `flags` (and `mode` when it creates)
// only if it is a regular file, or does not exist yet and `flags` create
// it. Whatever else the name holds (a folder, a named pipe, a device, a
// socket, or a link to one) is never opened for I/O: it is recognised
// before the open, and the open itself does not block, so a pipe swapped
// in meanwhile cannot hang the caller either. Returns the descriptor
// (blocking, close-on-exec), or -1 with errno set; `notRegular`, when
// given, tells the case of a name that is not a regular file, whose errno
// is EACCES, as Windows answers an open of a folder.
int StandinOpenRegularFile(const char* linuxPath, int flags, mode_t mode, bool* notRegular);
