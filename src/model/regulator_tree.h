#pragma once
// A regulator tree: which regulator feeds which regulator or consumer, with
// each one's columns as text. The device layer fills it from the board's
// regulator summary; the IO domain rules and pages read it.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro {

class RegulatorNode {
public:
    RegulatorNode(std::string name, RegulatorNode* parent) : _name(std::move(name)), _parent(parent) {}
    RegulatorNode(const RegulatorNode&) = delete;
    RegulatorNode& operator=(const RegulatorNode&) = delete;

    const std::string& name() const { return _name; }
    RegulatorNode* parent() const { return _parent; }
    const std::vector<std::unique_ptr<RegulatorNode>>& children() const { return _children; }
    RegulatorNode& add_child(std::string name);

    // The text of a column ("voltage", "min", ...), empty when the node has none.
    const std::string& value(std::string_view column) const;

    // Root only: the summary's column titles in order, the first ("regulator") included.
    std::vector<std::string> headers;
    // Every other node: column title -> text, one entry for every title but
    // the first. Free for the caller to add its own entries.
    using Columns = std::map<std::string, std::string, std::less<>>;
    Columns data;

private:
    std::string _name;
    RegulatorNode* _parent;
    std::vector<std::unique_ptr<RegulatorNode>> _children;
};

// The whole tree; its root is named "root" and carries the column titles.
class RegulatorTree {
public:
    explicit RegulatorTree(std::vector<std::string> headers);

    RegulatorNode& root() { return *_root; }
    const RegulatorNode& root() const { return *_root; }

    // Every node that satisfies match, in pre-order (a node before its
    // children, children in order), starting with the root.
    std::vector<RegulatorNode*> search(const std::function<bool(const RegulatorNode&)>& match);

    // Rows of the summary that could not be read as a regulator or a
    // consumer, as the board printed them (trimmed): a tree without them may
    // hang a consumer under the wrong regulator, so they are shown, not dropped.
    std::vector<std::string> unread_rows;
    // "answered after 9002 ms; deadline 8000 ms" when the board gave the
    // summary whole but late; empty when it came in time.
    std::string late;

private:
    std::unique_ptr<RegulatorNode> _root;
};

}  // namespace lumaro
