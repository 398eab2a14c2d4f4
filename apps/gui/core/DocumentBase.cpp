/*
 * Detaches a view by dropping its entries, keeping the others' order.
 */
#include "DocumentBase.h"

#include <algorithm>

void DocumentBase::RemoveView(ViewBase* view)
{
    m_Views.erase(std::remove(m_Views.begin(), m_Views.end(), view), m_Views.end());
}
