// Read before every source of the engine's test build (a forced include):
// the platform's directory-handle calls are given other names there, which
// the in-memory disk of tests/support/fake_disk.cc defines. The product's
// build never sees this header, so its calls stay the OS's own, direct and
// without any indirection.
#pragma once

// The macros carry the names of the platform's calls they stand for.
// NOLINTBEGIN(readability-identifier-naming)
#define DirHandle FakeDirHandle
#define GetAttributes FakeGetAttributes
#define SetAttributes FakeSetAttributes
#define RemoveDir FakeRemoveDir
#define IsGoneDir FakeIsGoneDir
#define IsExistingDir FakeIsExistingDir
#define GetDirIdentity FakeGetDirIdentity
#define GetListingIdentity FakeGetListingIdentity
#define ProbeEntries FakeProbeEntries
#define UseOwnHandleTableAndCredentials FakeUseOwnHandleTableAndCredentials
#define RaiseOpenHandleLimit FakeRaiseOpenHandleLimit
#define ReserveHandles FakeReserveHandles
// NOLINTEND(readability-identifier-naming)
