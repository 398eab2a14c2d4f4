#pragma once
// The program's document: it holds no data of its own; its view hosts the engine.

#include "core/DocumentBase.h"

class CZivraView;

class CZivraDoc : public DocumentBase
{
public:
    // The first of the document's views that is the analysis view, or null.
    CZivraView* GetAnalysisView() const;
};
