#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Kivo;

TEST(SingleInstance, SecondHolderIsRefusedAndNotifiesTheFirst)
{
    std::string name = "KivoTestMutex" + std::to_string(getpid());
    SingleInstance first;
    ASSERT_TRUE(first.Acquire(name));
    EXPECT_FALSE(first.TakeNotify());

    SingleInstance second;
    EXPECT_FALSE(second.Acquire(name));
    EXPECT_TRUE(SingleInstance::NotifyHolder(name));
    EXPECT_TRUE(first.TakeNotify());
    EXPECT_FALSE(first.TakeNotify()); // once per notify

    first.Release();
    EXPECT_FALSE(SingleInstance::NotifyHolder(name)); // nobody listens any more
    EXPECT_TRUE(second.Acquire(name));
}
