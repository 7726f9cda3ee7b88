#pragma once

#include <memory>
#include <mutex>
#include <utility>

// A property whose every read and write happens whole, under a guard of its own. A read hands out
// a copy, so a reader keeps a value that stays valid while the property is written meanwhile.
template <typename T>
class AtomicProperty {
public:
    AtomicProperty() = default;
    explicit AtomicProperty(T value) : value_(std::move(value)) {}

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value) {
        {
            std::lock_guard lock(mutex_);
            std::swap(value_, value);
        }
        // `value` now holds the previous value, released outside the guard so that its
        // destruction can't deadlock on this property.
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// A non-owning reference: a read gives an owning reference for as long as the reader keeps it, or
// nothing once the object is gone.
template <typename T>
class AtomicProperty<std::weak_ptr<T>> {
public:
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        return value_.lock();
    }

    void set(std::weak_ptr<T> value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<T> value_;
};
