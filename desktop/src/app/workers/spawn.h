// The one way the desktop starts a worker thread: a detached thread with the
// default stack that nobody joins. A thread the system refuses to start
// breaks an invariant of the program, which stops with "failed to spawn
// thread".
//
// Threads: any.
#pragma once

#include <functional>

namespace worker {

void spawn(std::function<void()> body);

}  // namespace worker
