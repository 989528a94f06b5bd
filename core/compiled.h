// Statements compiled once into trees of ops.
//
// Each op is chosen for its node's shape when its block first runs, so a
// block run again decides nothing its shape already told. What a shape
// cannot settle (whether a name holds a number, whether an operator
// faults) is tested as the op runs, and whatever an op does not cover goes
// to the evaluator's general route for that node, which then does all of
// it: an op reads in place until it has a result, so handing a node over
// repeats nothing a program can see.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/nodes.h"

namespace brelk {

struct Op;

// A block's statements, compiled.
struct CompiledBlock {
    std::vector<const Op*> statements;
};

// The compiled form of one program's statements and blocks, made as they
// are first run and kept for as long as the program.
class CompiledProgram {
public:
    explicit CompiledProgram(const Program& prog);
    ~CompiledProgram();
    CompiledProgram(const CompiledProgram&) = delete;
    CompiledProgram& operator=(const CompiledProgram&) = delete;

    const CompiledBlock& block(const ListNode* node) {
        if (const CompiledBlock* b = blocks_[node->id].get()) return *b;
        return compile_block(node);
    }
    // The node as a statement whose value nobody reads.
    const Op& statement(const Node* node);

private:
    friend class Compiler;
    const CompiledBlock& compile_block(const ListNode* node);

    std::vector<std::unique_ptr<CompiledBlock>> blocks_;  // by node id
    std::vector<const Op*> statements_;                   // by node id
    std::vector<std::unique_ptr<Op>> ops_;
};

}  // namespace brelk
