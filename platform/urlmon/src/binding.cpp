#include <urlmon/binding.h>

HRESULT BindToUrl(LPCWSTR, IBindStatusCallback*, IBinding** binding) {
    if (binding) *binding = nullptr;
    return E_NOTIMPL;
}
