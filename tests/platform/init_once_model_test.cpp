// The Spin model of the one-time initialization (tests/model/init_once.pml) keeps a copy of
// the word's states and of the value a sleeping caller waits on, since Spin reads no C++: if
// the header and the model differ, the model checks a protocol the code no longer runs. The
// model's values are read as the C preprocessor resolves them, as Spin reads the model
// (tests/model/CMakeLists.txt makes them into the rows below), so a define inside a comment,
// a trailing comment or a conditional is seen as Spin sees it.

#include <platform/init_once_state.h>

#include <string_view>

#include <gtest/gtest.h>

namespace {

namespace state = platform::init_once;

struct ModelValue {
    const char *name;
    long long value;
};

// One row for each of the names the model defines, then the end.
constexpr ModelValue kModelValues[] = {
#include <init_once_model_values.inc>
    {nullptr, 0},
};

const ModelValue *FindInModel(std::string_view name)
{
    for (const ModelValue &value : kModelValues) {
        if (value.name != nullptr && value.name == name) {
            return &value;
        }
    }
    return nullptr;
}

TEST(InitOnceModel, KeepsTheHeadersStates)
{
    const struct {
        const char *model;
        ULONG_PTR header;
    } values[] = {
        {"STATE_MASK", state::kStateMask},
        {"FRESH", state::kFresh},
        {"RUNNING", state::kRunning},
        {"RUNNING_WITH_WAITERS", state::kRunningWithWaiters},
        {"INITIALIZED", state::kInitialized},
        // The value the code's futex wait sleeps on: init_once.cpp's kSleepingValue, which it
        // asserts is this state's, and which the waiter tests see the kernel hold its
        // sleepers to.
        {"SLEEPING_VALUE", state::kRunningWithWaiters},
    };
    for (const auto &v : values) {
        const ModelValue *model = FindInModel(v.model);
        ASSERT_NE(model, nullptr) << v.model << " is not defined in the model";
        EXPECT_EQ(static_cast<unsigned long long>(model->value), v.header) << v.model;
    }
}

}  // namespace
