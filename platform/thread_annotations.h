// Lock annotations that Clang's -Wthread-safety checks at compile time: which
// mutex guards a field, which a function needs held or must not hold, and
// which it takes or lets go. Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define THREAD_ANNOTATION_ATTRIBUTE__(x) __attribute__((x))
#else
#define THREAD_ANNOTATION_ATTRIBUTE__(x)
#endif

// A type whose objects are locks (a mutex).
#define CAPABILITY(x) THREAD_ANNOTATION_ATTRIBUTE__(capability(x))
// A type that holds a lock for its own lifetime (a lock guard).
#define SCOPED_CAPABILITY THREAD_ANNOTATION_ATTRIBUTE__(scoped_lockable)
// A field read and written only with the given lock held.
#define GUARDED_BY(x) THREAD_ANNOTATION_ATTRIBUTE__(guarded_by(x))
// A pointer whose target is read and written only with the given lock held.
#define PT_GUARDED_BY(x) THREAD_ANNOTATION_ATTRIBUTE__(pt_guarded_by(x))
// A function called only with the given locks held.
#define REQUIRES(...) THREAD_ANNOTATION_ATTRIBUTE__(requires_capability(__VA_ARGS__))
// A function that takes the given locks and returns with them held.
#define ACQUIRE(...) THREAD_ANNOTATION_ATTRIBUTE__(acquire_capability(__VA_ARGS__))
// A function that lets go of the given locks, held when it is called.
#define RELEASE(...) THREAD_ANNOTATION_ATTRIBUTE__(release_capability(__VA_ARGS__))
// A function called only with the given locks not held (it takes them).
#define EXCLUDES(...) THREAD_ANNOTATION_ATTRIBUTE__(locks_excluded(__VA_ARGS__))
// A function that returns a reference to the given lock.
#define RETURN_CAPABILITY(x) THREAD_ANNOTATION_ATTRIBUTE__(lock_returned(x))
// A function the analysis does not look into; say why wherever it is used.
#define NO_THREAD_SAFETY_ANALYSIS THREAD_ANNOTATION_ATTRIBUTE__(no_thread_safety_analysis)
