#include "render_queue.h"

namespace varnu::render::preview {

RenderQueue::RenderQueue() : thread_([this] { run(); }) {}

RenderQueue::~RenderQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RenderQueue::edit(Task task) {
    {
        std::lock_guard lock(mutex_);
        edits_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void RenderQueue::render(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (render_) ++superseded_;
        render_ = std::move(task);
    }
    wake_.notify_all();
}

void RenderQueue::drop_render() {
    std::lock_guard lock(mutex_);
    render_.reset();
}

long RenderQueue::superseded() const {
    std::lock_guard lock(mutex_);
    return superseded_;
}

void RenderQueue::run() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !edits_.empty() || render_; });
            if (stopping_) return;
            if (!edits_.empty()) {
                task = std::move(edits_.front());
                edits_.pop_front();
            } else {
                task = std::move(*render_);
                render_.reset();
            }
        }
        task();
    }
}

}  // namespace varnu::render::preview
