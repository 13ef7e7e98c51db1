#pragma once
// Waiting for a child process of the program without hanging a broken test.
#include <gio/gio.h>

namespace pallwyn::test {

// Waits for the process; one that has not ended after two minutes is killed, so a broken
// hand-over fails the test instead of hanging it. True when it exited by itself.
bool wait_bounded(GSubprocess* process);

}  // namespace pallwyn::test
