// A value of each thread for the code that goes into the libraries that hosts
// load and unload (and the programs that share its objects), kept under a key
// of the C library's thread-specific data instead of in a thread_local.
//
// Why not thread_local: a library's thread-locals are either a static TLS
// block, which a library loaded with dlopen takes from the small reserve the
// C library keeps for all such libraries (a reserve that an unload gives back
// only when the block is the last one taken, so that loads and unloads in
// another order use it up), or a dynamic TLS block, whose extent the leak
// check of AddressSanitizer misjudges at exit. A thread_local with a
// destructor also keeps its library loaded after dlclose until the thread
// ends. A key costs the host nothing of either, and is given back at unload.
//
// A slot is a namespace-scope object of internal linkage. It is constant
// initialised, so that it serves code that runs before the library's
// constructors; its key is made at the first use and deleted when the object
// is destroyed (the library's unload, or the program's end). After that, and
// if the system has no key left, the slot keeps nothing: reads give T{}.
// Values are kept in the key's pointer itself (no memory per thread), so T is
// a pointer, an integer or bool no wider than a pointer.
//
// The key's destructor, if given, runs when a thread that holds a value other
// than T{} ends with pthread_exit or by returning from its function (not for
// the main thread at exit(), and not once the slot is destroyed).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace zvplat {

template <typename T> class ThreadSlot {
    static_assert(std::is_pointer_v<T> || std::is_integral_v<T>,
                  "a slot keeps a pointer, an integer or bool");
    static_assert(sizeof(T) <= sizeof(void *), "a slot's value fits in a pointer");

public:
    using EndFn = void (*)(void *);

    constexpr ThreadSlot() = default;
    // onThreadEnd receives the thread's value as the key holds it (see
    // valueOf).
    constexpr explicit ThreadSlot(EndFn onThreadEnd) : mOnThreadEnd(onThreadEnd) {}
    ThreadSlot(const ThreadSlot &) = delete;
    ThreadSlot &operator=(const ThreadSlot &) = delete;
    ~ThreadSlot() {
        const unsigned state = mState.exchange(ENDED);
        if (state != UNMADE && state != ENDED)
            ::pthread_key_delete(static_cast<pthread_key_t>(state - 1));
    }

    T get() const {
        pthread_key_t key;
        if (!findKey(key))
            return T{};
        return valueOf(::pthread_getspecific(key));
    }
    void set(T value) {
        pthread_key_t key;
        if (findKey(key))
            ::pthread_setspecific(key, keyValue(value));
    }

    // Whether the slot keeps values: makes its key now, where the first use
    // has not. False when the system has no key left (or the slot has
    // ended), so that code that cannot do without the slot refuses in time
    // instead of losing its values later.
    bool hasKey() const {
        pthread_key_t key;
        return findKey(key);
    }

    operator T() const { return get(); }
    ThreadSlot &operator=(T value) {
        set(value);
        return *this;
    }
    template <typename U = T, typename = std::enable_if_t<std::is_pointer_v<U>>>
    U operator->() const {
        return get();
    }

    // The value of a key's pointer, as onThreadEnd receives it.
    static T valueOf(void *keyValue) {
        if constexpr (std::is_pointer_v<T>)
            return static_cast<T>(keyValue);
        else
            return static_cast<T>(reinterpret_cast<uintptr_t>(keyValue));
    }

private:
    // mState: UNMADE, the key + 1, or ENDED.
    static constexpr unsigned UNMADE = 0;
    static constexpr unsigned ENDED = ~0u;

    static void *keyValue(T value) {
        if constexpr (std::is_pointer_v<T>)
            return const_cast<void *>(static_cast<const void *>(value));
        else
            return reinterpret_cast<void *>(static_cast<uintptr_t>(value));
    }

    bool findKey(pthread_key_t &key) const {
        unsigned state = mState.load(std::memory_order_acquire);
        if (state == UNMADE)
            state = makeKey();
        if (state == UNMADE || state == ENDED)
            return false;
        key = static_cast<pthread_key_t>(state - 1);
        return true;
    }

    // The first use on any thread makes the key; of two threads that race,
    // the one whose key is stored keeps it and the other deletes its own.
    unsigned makeKey() const {
        pthread_key_t key;
        if (::pthread_key_create(&key, mOnThreadEnd) != 0)
            return UNMADE;
        unsigned expected = UNMADE;
        const unsigned made = static_cast<unsigned>(key) + 1;
        if (mState.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
            return made;
        ::pthread_key_delete(key);
        return expected;
    }

    mutable std::atomic<unsigned> mState{UNMADE};
    EndFn mOnThreadEnd = nullptr;
};

}  // namespace zvplat
