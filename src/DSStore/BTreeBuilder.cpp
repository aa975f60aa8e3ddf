/*
 * Turns a list of encoded records into page-sized tree nodes and writes a node out as bytes.
 * Records are appended at the right edge; a node that grows too large hands a separator and a new
 * right half to its parent, and when the root itself splits, a new root goes on top. Once the
 * records are in, one walk lists the nodes and finds the height. The state behind block IDs and
 * height belongs to one build, so each build gets a fresh Builder.
 */
#include "DSStore/BTreeBuilder.hpp"

#include "DSStore/BinaryWriter.hpp"
#include "DSStore/StoreError.hpp"

#include <algorithm>
#include <optional>

namespace tarvo::dsstore {

namespace {

constexpr std::size_t pageSize = 4096;
constexpr std::size_t nodeHeader = 8;

[[noreturn]] void fail(const char* message) { throw StoreError::writeFailed(message); }

struct Split {
    Bytes separator;
    std::unique_ptr<BTreeNode> right;
};

class Builder {
public:
    BTree build(std::vector<Bytes> records) {
        auto root = newNode(true);
        for (auto& record : records) {
            if (record.size() + nodeHeader > pageSize)
                fail("Record exceeds B-tree page size");
            if (auto split = insertRecord(std::move(record), *root)) {
                auto newRoot = newNode(false);
                newRoot->records.push_back(std::move(split->separator));
                newRoot->children.push_back(std::move(root));
                newRoot->children.push_back(std::move(split->right));
                root = std::move(newRoot);
            }
        }
        BTree tree;
        collectNodes(*root, 0, tree);
        // The elements have been moved from, but the vector keeps its length, so this still counts
        // the input.
        if (records.size() >= (std::size_t(1) << 32))
            fail("Record count exceeds UInt32");
        // Needs collectNodes to have run: a lone leaf gives height 0, a root directly above leaves
        // gives 1.
        tree.height = deepestInternal_ ? *deepestInternal_ + 1 : 0;
        tree.recordCount = static_cast<std::uint32_t>(records.size());
        tree.rootBlockID = root->blockID;
        // Moving the unique_ptr leaves the node where it is, so the raw pointers in tree.nodes
        // stay valid for as long as the root is owned.
        tree.root = std::move(root);
        return tree;
    }

private:
    std::unique_ptr<BTreeNode> newNode(bool isLeaf) {
        if (nextBlock_ == 0xFFFFFFFFu)
            fail("Block count exceeds allocator limit");
        auto node = std::make_unique<BTreeNode>();
        node->blockID = nextBlock_++;
        node->isLeaf = isLeaf;
        return node;
    }

    // In an internal node each record is preceded by a 4-byte child block ID; the rightmost
    // child's ID is part of the node header.
    static std::size_t weight(const Bytes& record, bool isLeaf) { return record.size() + (isLeaf ? 0 : 4); }

    static std::size_t nodeSize(const BTreeNode& node) {
        std::size_t size = nodeHeader;
        for (const auto& record : node.records)
            size += weight(record, node.isLeaf);
        return size;
    }

    // Returns a split when this node outgrew its page. The node itself stays in place as the left
    // half, so the caller adds just one separator and one right child, which keeps its children
    // one ahead of its records.
    std::optional<Split> insertRecord(Bytes record, BTreeNode& node) {
        if (node.isLeaf) {
            node.records.push_back(std::move(record));
        } else {
            if (node.children.empty())
                fail("Missing child pointer");
            if (auto split = insertRecord(std::move(record), *node.children.back())) {
                node.records.push_back(std::move(split->separator));
                node.children.push_back(std::move(split->right));
            }
        }
        if (nodeSize(node) > pageSize)
            return splitNode(node);
        return std::nullopt;
    }

    // Picks the record to move up so that the halves left and right of it both fit a page and
    // differ least in size; on a tie the lower index wins. Five leaf records of 1000 bytes make
    // 5008 bytes, over 4096; index 2 leaves 8 + 2000 on each side, a difference of 0, and is
    // chosen.
    static std::size_t splitIndex(const BTreeNode& node) {
        const auto& records = node.records;
        std::size_t n = records.size();
        if (n == 0)
            fail("Unable to split B-tree node");
        // prefix[i] is the weight of records 0 to i - 1.
        std::vector<std::size_t> prefix(n + 1, 0);
        for (std::size_t i = 0; i < n; ++i)
            prefix[i + 1] = prefix[i] + weight(records[i], node.isLeaf);
        auto best = [&](std::size_t first, std::size_t last) -> std::optional<std::size_t> {
            std::optional<std::size_t> chosen;
            std::size_t smallest = 0;
            for (std::size_t i = first; i <= last && i < n; ++i) {
                std::size_t left = nodeHeader + prefix[i];
                std::size_t right = nodeHeader + prefix[n] - prefix[i + 1];
                if (left > pageSize || right > pageSize)
                    continue;
                std::size_t difference = left > right ? left - right : right - left;
                if (!chosen || difference < smallest)
                    chosen = i, smallest = difference;
            }
            return chosen;
        };
        // Inner records come first because they leave records on both sides. The end records are a
        // fallback, and taking one leaves a side without records. The test also keeps n - 2 from
        // wrapping below zero.
        if (n >= 3)
            if (auto index = best(1, n - 2))
                return *index;
        if (auto index = best(0, n - 1))
            return *index;
        fail("Unable to split B-tree node");
    }

    // The separator is moved out before the tail, and the resize then drops its emptied slot. In
    // an internal node the child just before the separator stays left, so both halves again have
    // one child more than records.
    Split splitNode(BTreeNode& node) {
        std::size_t index = splitIndex(node);
        if (!node.isLeaf && index >= node.children.size())
            fail("Invalid internal node structure");
        Split split{std::move(node.records[index]), newNode(node.isLeaf)};
        auto& right = *split.right;
        std::move(node.records.begin() + std::ptrdiff_t(index) + 1, node.records.end(),
                  std::back_inserter(right.records));
        node.records.resize(index);
        if (!node.isLeaf) {
            std::move(node.children.begin() + std::ptrdiff_t(index) + 1, node.children.end(),
                      std::back_inserter(right.children));
            node.children.resize(index + 1);
        }
        return split;
    }

    void collectNodes(const BTreeNode& node, std::uint32_t depth, BTree& tree) {
        tree.nodes.push_back(&node);
        if (!node.isLeaf)
            deepestInternal_ = std::max(deepestInternal_.value_or(0), depth);
        for (const auto& child : node.children)
            collectNodes(*child, depth + 1, tree);
    }

    // IDs follow creation order, not tree order: the first leaf gets 2, its right half 3 and the
    // root above them 4.
    std::uint32_t nextBlock_ = 2;
    std::optional<std::uint32_t> deepestInternal_;
};

} // namespace

BTree BTreeBuilder::build(std::vector<Bytes> records) { return Builder().build(std::move(records)); }

Bytes BTreeBuilder::nodeData(const BTreeNode& node) {
    if (node.records.size() >= (std::size_t(1) << 32))
        fail("Record count exceeds UInt32");
    BinaryWriter writer;
    if (node.isLeaf) {
        // Block IDs start at 2, so 0 cannot be taken for a child.
        writer.writeUInt32(0);
        writer.writeUInt32(static_cast<std::uint32_t>(node.records.size()));
        for (const auto& record : node.records)
            writer.writeBytes(record);
    } else {
        if (node.children.size() != node.records.size() + 1)
            fail("Invalid internal node structure");
        writer.writeUInt32(node.children.back()->blockID);
        writer.writeUInt32(static_cast<std::uint32_t>(node.records.size()));
        for (std::size_t i = 0; i < node.records.size(); ++i) {
            writer.writeUInt32(node.children[i]->blockID);
            writer.writeBytes(node.records[i]);
        }
    }
    if (writer.size() > pageSize)
        fail("Node exceeds page size");
    return writer.take();
}

} // namespace tarvo::dsstore
