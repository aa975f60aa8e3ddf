#pragma once

namespace tarvo::test {

/// For a test that changes what a process keeps for the rest of its life (the Secret Service
/// connection, the keyring's collections): when other tests share this process, runs this test
/// alone in a new one (under with-keyring inside a keyring session of its own), records its
/// result here and returns true, and the caller returns at once. Returns false where the test
/// is the only one in its process: the caller then runs its body.
bool ranInOwnProcess();

} // namespace tarvo::test
