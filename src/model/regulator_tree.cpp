/*
 * Builds the tree and searches it with an explicit stack instead of recursion. Each node owns its
 * children and only points back to its parent.
 */
#include "model/regulator_tree.h"

namespace lumaro {

RegulatorNode& RegulatorNode::add_child(std::string name) {
    // Children are held by pointer, so the returned reference survives later siblings being added.
    _children.push_back(std::make_unique<RegulatorNode>(std::move(name), this));
    return *_children.back();
}

const std::string& RegulatorNode::value(std::string_view column) const {
    // Static, because the returned reference must outlive the call.
    static const std::string kNone;
    auto it = data.find(column);
    return it == data.end() ? kNone : it->second;
}

RegulatorTree::RegulatorTree(std::vector<std::string> headers)
    : _root(std::make_unique<RegulatorNode>("root", nullptr)) {
    _root->headers = std::move(headers);
}

std::vector<RegulatorNode*> RegulatorTree::search(const std::function<bool(const RegulatorNode&)>& match) {
    std::vector<RegulatorNode*> found;
    std::vector<RegulatorNode*> pending{_root.get()};
    while (!pending.empty()) {
        RegulatorNode* node = pending.back();
        pending.pop_back();
        if (match(*node)) found.push_back(node);
        const auto& children = node->children();
        // The stack is last in, first out, so children go on in reverse: root with A (holding A1)
        // and B is visited as root, A, A1, B.
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(it->get());
    }
    return found;
}

}  // namespace lumaro
