#pragma once
#include <string>

// The newest recorded script date of one module for each kind of object:
// tables (T), views (V), procedures (P), triggers (R) and data (D). An empty
// text means none was recorded.
class CModuleTopDate {
public:
    CModuleTopDate() = default;
    CModuleTopDate(const std::wstring& table, const std::wstring& view, const std::wstring& procedure,
                   const std::wstring& trigger, const std::wstring& data)
        : m_table(table), m_view(view), m_procedure(procedure), m_trigger(trigger), m_data(data) {}
    virtual ~CModuleTopDate() = default;

    // The date for a kind letter; empty for a letter other than T, V, P, R, D.
    std::wstring GetDate(wchar_t kind) const;

    const std::wstring& GetTable() const { return m_table; }
    const std::wstring& GetView() const { return m_view; }
    const std::wstring& GetProcedure() const { return m_procedure; }
    const std::wstring& GetTrigger() const { return m_trigger; }
    const std::wstring& GetData() const { return m_data; }

private:
    std::wstring m_table;
    std::wstring m_view;
    std::wstring m_procedure;
    std::wstring m_trigger;
    std::wstring m_data;
};

#include <map>
#include <memory>

// One CModuleTopDate per module code, owned by the map.
typedef std::map<std::wstring, std::unique_ptr<CModuleTopDate>> CModuleTopDateMap;
