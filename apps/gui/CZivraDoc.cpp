/*
 * Finds the analysis view among the document's views by dynamic type.
 */
#include "CZivraDoc.h"

#include "CZivraView.h"

CZivraView* CZivraDoc::GetAnalysisView() const
{
    for (ViewBase* v : Views())
        if (auto* view = dynamic_cast<CZivraView*>(v))
            return view;
    return nullptr;
}
