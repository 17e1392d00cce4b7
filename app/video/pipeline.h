// A bounded queue between the threads of a render: the decoder fills it,
// the renderer empties it; the renderer fills the next, the encoder empties
// it.  Closing lets the consumer drain and stop; cancelling stops both sides
// at once (a fault on either end).
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>

namespace video {

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

    // False when the queue was cancelled or closed; the item is dropped.
    bool push(T item) {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [&] { return items_.size() < capacity_ || closed_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    // False once the queue is closed and drained, or cancelled.
    bool pop(T& item) {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [&] { return !items_.empty() || closed_; });
        if (items_.empty() || cancelled_) return false;
        item = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
        return true;
    }

    // No more items; the consumer still gets those queued.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

    void cancel() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        cancelled_ = true;
        items_.clear();
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
    std::deque<T> items_;
    size_t capacity_;
    bool closed_ = false;
    bool cancelled_ = false;
};

}  // namespace video
