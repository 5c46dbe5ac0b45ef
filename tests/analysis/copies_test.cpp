// The accessors are the one place that picks a copy's fields: a crossed case there would show
// one copy's data under another's name everywhere at once, so each copy gets its own values here.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/Copies.h"
#include "analysis/UsageMap.h"
#include "tests/support/AnalysedVolume.h"

namespace {

using namespace analysis;

TEST(Copies, EachCopyGetsItsOwnFields) {
    testsupport::AnalysedVolume f;
    f.TabSecteurs1 = std::make_shared<tTabSecteurs>();
    f.TabSecteurs2 = std::make_shared<tTabSecteurs>();
    f.mergedMap = std::make_shared<tTabSecteurs>();
    f.pTeteArbreFAT1 = std::make_shared<tRepertoire>();
    f.pTeteArbreFAT2 = std::make_shared<tRepertoire>();
    f.mergedTree = std::make_shared<tRepertoire>();
    f.consistency1.counts[0] = 1;
    f.consistency2.counts[0] = 2;
    f.consistencyMerged.counts[0] = 3;

    struct Case {
        Copy copy;
        const std::shared_ptr<tTabSecteurs>& map;
        const std::shared_ptr<tRepertoire>& tree;
        bool& error;
        std::uint32_t count;
    };
    for (const Case& c : {Case{Copy::Fat1, f.TabSecteurs1, f.pTeteArbreFAT1, f.ErreurArborescence1, 1},
                          Case{Copy::Fat2, f.TabSecteurs2, f.pTeteArbreFAT2, f.ErreurArborescence2, 2},
                          Case{Copy::Merged, f.mergedMap, f.mergedTree, f.mergedTreeError, 3}}) {
        SCOPED_TRACE(std::string(copyName(c.copy)));
        EXPECT_EQ(mapOf(f, c.copy), c.map.get());
        EXPECT_EQ(treeOf(f, c.copy), c.tree.get());
        EXPECT_EQ(&sharedMapOf(f, c.copy), &c.map);
        EXPECT_EQ(&sharedTreeOf(f, c.copy), &c.tree);
        EXPECT_EQ(consistencyOf(f, c.copy).counts[0], c.count);
        // Only this copy's flag set: neither of the others may answer for it.
        f.ErreurArborescence1 = f.ErreurArborescence2 = f.mergedTreeError = false;
        c.error = true;
        EXPECT_TRUE(treeErrorOf(f, c.copy));
        EXPECT_TRUE(treeDamaged(f, c.copy));
        c.error = false;
        EXPECT_FALSE(treeDamaged(f, c.copy));
    }
    // No tree is a damaged tree, whatever the flag says.
    f.mergedTree.reset();
    EXPECT_TRUE(treeDamaged(f, Copy::Merged));
    EXPECT_FALSE(treeErrorOf(f, Copy::Merged));
}

}  // namespace
