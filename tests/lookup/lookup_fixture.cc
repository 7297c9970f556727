#include "lookup_fixture.h"

namespace lookup_test {

// Registered before main runs, so every test binary of this folder loads
// the module once.
::testing::Environment *const kLookupEnvironment =
    ::testing::AddGlobalTestEnvironment(new LookupEnvironment);

}  // namespace lookup_test
