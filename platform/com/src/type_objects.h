// The ITypeLib and ITypeInfo objects over a parsed description.
#pragma once

#include <com/typelib.h>

#include <atomic>
#include <memory>

#include "type_description.h"

namespace com_detail {

// The destructor is private, so instances must be created with new and are freed only by Release
// when the count reaches zero.
class CTypeLib : public ITypeLib {
public:
    explicit CTypeLib(std::shared_ptr<const LibraryDescription> description);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetTypeInfoCount() override;
    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override;
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override;
    HRESULT GetLibAttr(TLIBATTR** attr) override;
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                             BSTR* helpFile) override;
    void ReleaseTLibAttr(TLIBATTR* attr) override;

    // The returned reference is valid only while this library is alive.
    const LibraryDescription& Description() const { return *description_; }

private:
    virtual ~CTypeLib() = default;
    // Starts at 1, so whoever calls new owns the first reference without calling AddRef.
    std::atomic<ULONG> refs_{1};
    std::shared_ptr<const LibraryDescription> description_;
};

// Presents one type of a CTypeLib, chosen by its index in the library's description.
class CTypeInfo : public ITypeInfo {
public:
    // Holds a reference on `lib`.
    CTypeInfo(CTypeLib* lib, UINT index);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeAttr(TYPEATTR** attr) override;
    HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
    HRESULT GetNames(MEMBERID member, BSTR* names, UINT max, UINT* count) override;
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
    HRESULT Invoke(PVOID instance, MEMBERID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;
    HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* doc, DWORD* helpContext,
                             BSTR* helpFile) override;
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
    void ReleaseTypeAttr(TYPEATTR* attr) override;
    void ReleaseFuncDesc(FUNCDESC* desc) override;

private:
    // Private for the same reason as CTypeLib's destructor: the only way to destroy it is Release.
    virtual ~CTypeInfo();
    const FuncDescription* FindMember(MEMBERID member, INVOKEKIND kind) const;
    std::atomic<ULONG> refs_{1};
    CTypeLib* lib_;
    UINT index_;
    // A reference, so it must outlive this object. The reference held on lib_ keeps the library,
    // and so its description, alive.
    const TypeDescription& type_;
};

}  // namespace com_detail
