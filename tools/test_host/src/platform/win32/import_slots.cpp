// Reading and writing a loaded module's import table, for hooks the tests put on a plug-in.
#include "test_host/import_slots.hpp"

#include <windows.h>

#include <cctype>
#include <cstddef>
#include <cstring>

namespace quorvane::test_host {
namespace {

// Finds the address slot through which a mapped 64-bit module calls an imported function, and
// overwrites such a slot. find_import_slot walks the module's PE headers and returns a pointer
// into the module's own memory, or null when nothing matches; write_import_slot takes such a
// pointer. DLL names are compared without regard to case, through same_name, but function names
// must match exactly.
bool same_name(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

} // namespace

void** find_import_slot(void* module, const char* dll, const char* function) {
    auto* base = static_cast<std::byte*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return nullptr;
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        return nullptr;
    }
    for (auto* import =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        if (!same_name(reinterpret_cast<const char*>(base + import->Name), dll)) {
            continue;
        }
        // The loader overwrites the FirstThunk entries with function addresses, so names are read
        // from OriginalFirstThunk when there is one. Both arrays run in step: entry 3 of names
        // belongs to entry 3 of slots.
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(
            base +
            (import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk : import->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries a number instead of an offset to a name record, so
            // there is nothing to compare.
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
                continue;
            }
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0) {
                return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
    }
    return nullptr;
}

bool write_import_slot(void** slot, void* value) {
    DWORD old_protection = 0;
    // Import tables are often mapped read-only, so the page is made writable for the store and
    // then gets its old protection back.
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old_protection)) {
        return false;
    }
    *slot = value;
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof(void*), old_protection, &ignored);
    return true;
}

} // namespace quorvane::test_host
