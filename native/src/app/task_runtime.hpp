#pragma once

#include <functional>

namespace mirvo {

using MainThreadPoster = std::function<void(std::function<void()>)>;

// Runs asynchronous commands. Every task gets a thread of its own: a request with no time-out
// may wait forever, and such a task must never hold up the ones after it. The answer is
// handed to `post_to_main` so that it reaches the page from the main loop.
class TaskRuntime {
public:
    explicit TaskRuntime(MainThreadPoster post_to_main);

    template<typename Result> void run(std::function<Result()> work, std::function<void(Result)> answer)
    {
        spawn([post = m_post_to_main, work = std::move(work), answer = std::move(answer)]() mutable {
            post([answer = std::move(answer), result = work()]() mutable { answer(std::move(result)); });
        });
    }

private:
    void spawn(std::function<void()> job);

    MainThreadPoster m_post_to_main;
};

} // namespace mirvo
