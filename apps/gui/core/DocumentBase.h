#pragma once
// The single document: it holds its views (not owned) in the order they were attached.

#include <vector>

class ViewBase;

class DocumentBase
{
public:
    virtual ~DocumentBase() = default;
    void AddView(ViewBase* view) { m_Views.push_back(view); }
    void RemoveView(ViewBase* view);
    const std::vector<ViewBase*>& Views() const { return m_Views; }

private:
    std::vector<ViewBase*> m_Views;
};
