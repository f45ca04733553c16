// Documents (open drawings) and the document manager: the current document,
// its write lock, the queue of command strings run when the host is idle,
// and reactors told about documents.
#pragma once
#include "zvplat/acad/acad_database.h"
#include <map>

class ZVACAD_API AcApDocument : public AcRxObject {
public:
    ACRX_DECLARE_MEMBERS(AcApDocument)
    virtual const ACHAR *fileName() const = 0;
    virtual const ACHAR *docTitle() const = 0;
    virtual AcAp::DocLockMode myLockMode() const = 0;
};

class AcApDocManagerReactor : public AcRxObject {
public:
    virtual void documentCreated(AcApDocument *) {}
    virtual void documentToBeDestroyed(AcApDocument *) {}
    virtual void documentActivated(AcApDocument *) {}
    virtual void documentBecameCurrent(AcApDocument *) {}
};

class ZVACAD_API AcApDocManager : public AcRxObject {
public:
    ACRX_DECLARE_MEMBERS(AcApDocManager)
    virtual AcApDocument *curDocument() const = 0;
    virtual AcApDocument *mdiActiveDocument() const = 0;
    virtual Acad::ErrorStatus lockDocument(AcApDocument *docP,
                                           AcAp::DocLockMode lockMode = AcAp::kWrite,
                                           const ACHAR *globalCmdName = nullptr,
                                           const ACHAR *localCmdName = nullptr,
                                           bool prompt = true) = 0;
    virtual Acad::ErrorStatus unlockDocument(AcApDocument *docP) = 0;
    // Queues the text as if typed into the document's command line; the host
    // runs the queue when it is idle.
    virtual Acad::ErrorStatus sendStringToExecute(AcApDocument *targetDocP, const ACHAR *execute,
                                                  bool activate = true,
                                                  bool wrapUpInactiveDoc = false,
                                                  bool echoString = true) = 0;
    virtual void addReactor(AcApDocManagerReactor *reactorP) = 0;
    virtual void removeReactor(AcApDocManagerReactor *reactorP) = 0;
};

// Null when the host has no document manager (as while it shuts down).
ZVACAD_API AcApDocManager *acDocManagerPtr();
#define acDocManager acDocManagerPtr()

// One T per open document, made on first use, dropped when the document goes.
template <class T> class AcApDataManager : public AcApDocManagerReactor {
public:
    AcApDataManager() {
        if (acDocManagerPtr() != nullptr)
            acDocManagerPtr()->addReactor(this);
    }
    ~AcApDataManager() override {
        if (acDocManagerPtr() != nullptr)
            acDocManagerPtr()->removeReactor(this);
        mDataMap.clear();
    }
    AcApDataManager(const AcApDataManager &) = delete;
    AcApDataManager &operator=(const AcApDataManager &) = delete;

    void documentToBeDestroyed(AcApDocument *docP) override { mDataMap.erase(docP); }
    T &docData(AcApDocument *docP) { return mDataMap[docP]; }
    T &docData() { return docData(acDocManagerPtr()->curDocument()); }

private:
    std::map<AcApDocument *, T> mDataMap;
};
