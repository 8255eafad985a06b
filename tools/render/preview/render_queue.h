// The one thread that talks to the plug-in while the preview runs (the
// plug-in runs one command at a time). Edits run in the order they came and
// are never dropped; a render request replaces one that has not started, so
// dragging a slider never piles up frames.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace varnu::render::preview {

class RenderQueue {
public:
    using Task = std::function<void()>;

    RenderQueue();
    ~RenderQueue();  // finishes the task running, drops the rest
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // Runs before any render still queued.
    void edit(Task task);
    // Replaces the queued render, if any.
    void render(Task task);

    // Runs f on the worker, ahead of the queued render, and waits for its
    // result (an exception it throws is rethrown here).
    template <typename F>
    auto call(F f) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        std::future<R> result = task->get_future();
        edit([task] { (*task)(); });
        return result.get();
    }

    // Forgets the queued render, if any.
    void drop_render();

    // Renders replaced before they started, since the start.
    long superseded() const;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> edits_;
    std::optional<Task> render_;
    long superseded_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace varnu::render::preview
