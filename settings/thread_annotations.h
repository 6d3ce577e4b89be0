#pragma once
// Lock rules the compiler checks where it can: clang's thread-safety analysis (-Wthread-safety)
// reads these attributes; other compilers see nothing.

#if defined(__clang__)
#define VOBX_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define VOBX_THREAD_ATTRIBUTE(x)
#endif

#define VOBX_CAPABILITY(name) VOBX_THREAD_ATTRIBUTE(capability(name))
#define VOBX_SCOPED_CAPABILITY VOBX_THREAD_ATTRIBUTE(scoped_lockable)
#define VOBX_GUARDED_BY(lock) VOBX_THREAD_ATTRIBUTE(guarded_by(lock))
#define VOBX_PT_GUARDED_BY(lock) VOBX_THREAD_ATTRIBUTE(pt_guarded_by(lock))
#define VOBX_REQUIRES(...) VOBX_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define VOBX_EXCLUDES(...) VOBX_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define VOBX_ACQUIRE(...) VOBX_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define VOBX_RELEASE(...) VOBX_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
