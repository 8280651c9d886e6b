/*
 * Checks a context that holds a value only while a callable runs. A binding hides the one around
 * it, and the outer value returns when the callable ends, whether normally or by an exception.
 * Bindings belong to one context object and one thread.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "protocol/SynchronousArchiveContext.h"

using tessiva::SynchronousArchiveContext;

TEST(SynchronousArchiveContext, NothingBoundGivesNothing) {
    SynchronousArchiveContext<int> context;
    EXPECT_FALSE(context.get());
    EXPECT_EQ(context.key().rfind("Tessiva.ArchiveContext.", 0), 0u);
    // The key is the fixed prefix followed by 36 more characters.
    EXPECT_EQ(context.key().size(), std::string("Tessiva.ArchiveContext.").size() + 36);
}

TEST(SynchronousArchiveContext, BindingsNestAndRestoreAfterErrors) {
    SynchronousArchiveContext<int> context;
    context.withValue(1, [&] {
        EXPECT_EQ(context.get(), 1);
        context.withValue(2, [&] { EXPECT_EQ(context.get(), 2); });
        EXPECT_EQ(context.get(), 1);
        // Binding nullopt hides the outer 1 for the length of the call, so an inner scope can run
        // as if nothing were bound.
        context.withValue(std::nullopt, [&] { EXPECT_FALSE(context.get()); });
        EXPECT_EQ(context.get(), 1);
        EXPECT_THROW(context.withValue(3, [&]() -> int { throw std::runtime_error("x"); }),
                     std::runtime_error);
        EXPECT_EQ(context.get(), 1);
    });
    EXPECT_FALSE(context.get());
}

TEST(SynchronousArchiveContext, ContextsAndThreadsAreApart) {
    SynchronousArchiveContext<int> a;
    SynchronousArchiveContext<int> b;
    // What the callable returns is passed through, here 5.
    int result = a.withValue(7, [&] {
        b.withValue(9, [&] {
            EXPECT_EQ(a.get(), 7);
            EXPECT_EQ(b.get(), 9);
            // Starting from 42 shows that the other thread really stored an empty result.
            std::optional<int> seenElsewhere = 42;
            std::thread([&] { seenElsewhere = a.get(); }).join();
            EXPECT_FALSE(seenElsewhere);
        });
        return 5;
    });
    EXPECT_EQ(result, 5);
}
