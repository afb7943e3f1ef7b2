// Clang's thread-safety analysis (-Wthread-safety): which mutex guards which
// fields, and which functions must hold it. The marks expand to nothing on
// other compilers.
#pragma once

#if defined(__clang__)
#define MAILSIEVE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MAILSIEVE_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (Mutex).
#define CAPABILITY(name) MAILSIEVE_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock from their making to their end (MutexLock).
#define SCOPED_CAPABILITY MAILSIEVE_THREAD_ANNOTATION(scoped_lockable)
// The field is read and written only while the mutex is held.
#define GUARDED_BY(x) MAILSIEVE_THREAD_ANNOTATION(guarded_by(x))
// What the pointer points to is read and written only while the mutex is held.
#define PT_GUARDED_BY(x) MAILSIEVE_THREAD_ANNOTATION(pt_guarded_by(x))
// The function is called with the mutex held.
#define REQUIRES(...) MAILSIEVE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The function is called without the mutex held (it takes it).
#define EXCLUDES(...) MAILSIEVE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes the mutex and returns holding it.
#define ACQUIRE(...) MAILSIEVE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function lets go of the mutex, which it was called holding.
#define RELEASE(...) MAILSIEVE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function is not checked (its locking is beyond what the analysis follows).
#define NO_THREAD_SAFETY_ANALYSIS MAILSIEVE_THREAD_ANNOTATION(no_thread_safety_analysis)
