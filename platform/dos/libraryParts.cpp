// The two pieces of the C++ library's hash tables that the library keeps
// out of its headers, written for the DOS program, which links no library.
// Without floating-point arithmetic: the tables keep at most one entry per
// bucket, the library's default load factor.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace std {

size_t _Hash_bytes(const void* bytes, size_t length, size_t seed) {
    const auto* byte = static_cast<const uint8_t*>(bytes);
    uint32_t hash = 2166136261u ^ static_cast<uint32_t>(seed);
    for (size_t index = 0; index < length; ++index) hash = (hash ^ byte[index]) * 16777619u;
    return hash;
}

namespace __detail {

pair<bool, size_t> _Prime_rehash_policy::_M_need_rehash(size_t buckets, size_t elements, size_t inserted) const {
    const size_t wanted = elements + inserted;
    if (wanted <= buckets && wanted <= _M_next_resize) return {false, 0};
    size_t grown = buckets * 2 + 1;
    if (grown < wanted + 1) grown = wanted + 1;
    _M_next_resize = grown;
    return {true, grown};
}

size_t _Prime_rehash_policy::_M_next_bkt(size_t wanted) const {
    const size_t buckets = wanted < 1 ? 1 : wanted | 1;
    _M_next_resize = buckets;
    return buckets;
}

}  // namespace __detail

}  // namespace std
