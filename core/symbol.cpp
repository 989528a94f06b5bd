#include "core/symbol.h"

#include <memory>
#include <unordered_map>

namespace brelk {

Symbol* intern(std::string_view name) {
    // Never destroyed: symbols are referenced from syntax trees and values
    // that may outlive static destruction order.
    static auto* table = new std::unordered_map<std::string, std::unique_ptr<Symbol>>();
    auto it = table->find(std::string(name));
    if (it != table->end()) return it->second.get();
    auto sym = std::make_unique<Symbol>(std::string(name), uint64_t{1} << (table->size() % 64));
    Symbol* p = sym.get();
    table->emplace(std::string(name), std::move(sym));
    return p;
}

}  // namespace brelk
