#pragma once
// Facts about the installed product for the shell, outside any update run.
// Made by CUpdateAgentFactory, asked and deleted by one thread at a time (the
// shell makes one for each occasion). It changes nothing but the registry
// value LastPointMessage. Every call blocks for its database or service
// exchange. The connection mode is read again at every forwarded call.
#include <string>

class IUpdateInformer {
public:
    virtual ~IUpdateInformer() {}
    // Texts of the accessor of the current mode; empty when it cannot answer.
    virtual std::wstring GetCustomerName() = 0;
    virtual std::wstring GetProductNumber() = 0;
    virtual std::wstring GetRegNumber() = 0;
    // The customer number by which the data service knows the customer.
    virtual std::wstring GetKeyLockNumber() = 0;
    // Drive of the database's files, its size and the free space in megabytes.
    virtual bool GetDatabaseSpace(std::wstring& drive, int* databaseSize, int* freeSpace) = 0;
    // True when the data service has a notice newer than the last one shown.
    virtual bool GetPointMessage(std::wstring& title, std::wstring& text) = 0;
    virtual bool GetUpdateServerAddress(std::wstring& address) = 0;
    virtual bool GetPatchAddress(std::wstring& address) = 0;
    virtual bool IsCHSMultiLang() = 0;
};
