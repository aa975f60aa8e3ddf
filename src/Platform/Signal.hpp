#pragma once

// Change notification for the core's controllers, free of any UI toolkit: a Signal calls its
// connected slots in the order they were connected; an Observable holds a value and notifies
// only when a write changes it. Both belong to one thread (the controllers' thread).

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tarvo {

namespace detail {

struct SlotLink {
    virtual void disconnectSlot(std::size_t id) = 0;

protected:
    ~SlotLink() = default;
};

} // namespace detail

/// A handle to one connected slot. Copies refer to the same slot; the handle may outlive the
/// signal. A default-constructed handle refers to nothing.
class Connection {
public:
    Connection() = default;
    Connection(std::weak_ptr<detail::SlotLink> link, std::size_t id) : link_(std::move(link)), id_(id) {}

    void disconnect() {
        if (auto link = link_.lock())
            link->disconnectSlot(id_);
        link_.reset();
    }

private:
    std::weak_ptr<detail::SlotLink> link_;
    std::size_t id_ = 0;
};

/// Disconnects its slot when it goes, for listeners that live shorter than the signal.
class ScopedConnection {
public:
    ScopedConnection() = default;
    ScopedConnection(Connection connection) : connection_(std::move(connection)) {}
    ~ScopedConnection() { connection_.disconnect(); }
    ScopedConnection(ScopedConnection&& other) noexcept : connection_(std::exchange(other.connection_, {})) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            connection_.disconnect();
            connection_ = std::exchange(other.connection_, {});
        }
        return *this;
    }

private:
    Connection connection_;
};

template <typename... Args> class Signal {
public:
    using Slot = std::function<void(Args...)>;

    Signal() : slots_(std::make_shared<Slots>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    Connection connect(Slot slot) {
        auto entry = std::make_shared<Entry>(Entry{slots_->nextId++, std::move(slot), true});
        slots_->entries.push_back(entry);
        return Connection(slots_, entry->id);
    }

    void disconnect(Connection& connection) { connection.disconnect(); }

    /// Calls every slot connected when the emission starts and still connected when its turn
    /// comes: a slot may disconnect itself or others, or connect new ones (called from the next
    /// emission on), and may even destroy the signal.
    void emit(const Args&... args) const {
        auto keep = slots_;
        auto snapshot = keep->entries;
        for (const auto& entry : snapshot)
            if (entry->connected)
                entry->slot(args...);
    }

    std::size_t slotCount() const { return slots_->entries.size(); }

private:
    struct Entry {
        std::size_t id;
        Slot slot;
        bool connected;
    };
    struct Slots final : detail::SlotLink {
        std::vector<std::shared_ptr<Entry>> entries;
        std::size_t nextId = 1;

        void disconnectSlot(std::size_t id) override {
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if ((*it)->id == id) {
                    (*it)->connected = false;
                    entries.erase(it);
                    return;
                }
            }
        }
    };

    std::shared_ptr<Slots> slots_;
};

/// A value with a change signal. set() notifies with the new value only when it differs from the
/// one held (by operator==).
template <typename T> class Observable {
public:
    Observable() = default;
    explicit Observable(T value) : value_(std::move(value)) {}

    const T& get() const { return value_; }

    /// Returns whether the value changed (and the slots were notified).
    bool set(T value) {
        if (value == value_)
            return false;
        value_ = std::move(value);
        changed.emit(value_);
        return true;
    }

    Signal<const T&> changed;

private:
    T value_{};
};

} // namespace tarvo
