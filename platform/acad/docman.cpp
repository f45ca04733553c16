// The document manager: current document, write locks, the command-string
// queue and document reactors.
#include "host_state.h"

#include <algorithm>

using zvacad::host;

namespace {

// The lookup compares addresses and never follows docP, so a null or unknown pointer yields the
// placeholder text. That lets lockDocument and unlockDocument build their records before they have
// checked the document.
std::string docName(const AcApDocument *docP) {
    const zvacad::HostDocument *doc = host().findDocument(docP);
    return doc != nullptr ? doc->mName : std::string("(no document)");
}

std::string cmdName(const ACHAR *name) {
    return name != nullptr ? zvacad::toUtf8(name) : std::string();
}

// Carries no data of its own: locks, queued strings and reactors all live in the one host state,
// so Host::reset() empties them along with the documents.
class HostDocManager : public AcApDocManager {
public:
    AcApDocument *curDocument() const override { return host().current(); }
    AcApDocument *mdiActiveDocument() const override { return host().current(); }

    Acad::ErrorStatus lockDocument(AcApDocument *docP, AcAp::DocLockMode lockMode,
                                   const ACHAR *globalCmdName, const ACHAR *localCmdName,
                                   bool prompt) override {
        zvacad::Host &h = host();
        h.enter("lockDocument");
        // Only a refusal assigns rec.result, so the count below moves only because a new record
        // starts out as eOk.
        zvacad::LockRecord rec;
        rec.document = docName(docP);
        rec.mode = lockMode;
        rec.globalCmdName = cmdName(globalCmdName);
        rec.localCmdName = cmdName(localCmdName);
        rec.prompt = prompt;
        zvacad::HostDocument *doc = h.findDocument(docP);
        if (doc == nullptr)
            rec.result = Acad::eNoDocument;
        else if (h.mIsLockRefused)
            rec.result = Acad::eLockViolation;
        // doc cannot be null here, since that case has set eNoDocument. Locks nest: two calls give
        // a count of 2, and the mode is that of the latest one.
        if (rec.result == Acad::eOk) {
            ++doc->mLockCount;
            doc->mLockMode = lockMode;
        }
        // Refused attempts are recorded as well, with their error in rec.result.
        h.mLocks.push_back(rec);
        h.record("lock " + rec.document + " mode " + std::to_string(lockMode) +
                 (rec.result == Acad::eOk ? "" : " refused"));
        return rec.result;
    }

    Acad::ErrorStatus unlockDocument(AcApDocument *docP) override {
        zvacad::Host &h = host();
        h.enter("unlockDocument");
        zvacad::LockRecord rec;
        rec.isLock = false;
        rec.document = docName(docP);
        zvacad::HostDocument *doc = h.findDocument(docP);
        if (doc == nullptr) {
            // An unknown document only returns an error. The fault below is kept for an unlock
            // without a matching lock.
            rec.result = Acad::eNoDocument;
        } else if (doc->mLockCount == 0) {
            rec.result = Acad::eNotApplicable;
        } else if (--doc->mLockCount == 0) {
            // The mode is cleared only with the last lock. After two locks the first unlock leaves
            // a count of 1 and the mode as it was.
            doc->mLockMode = AcAp::kNotLocked;
        }
        h.mLocks.push_back(rec);
        h.record("unlock " + rec.document);
        // Raised after the record, so the transcript shows the unlock first and then its fault.
        if (rec.result == Acad::eNotApplicable)
            h.fault("unlock of " + rec.document + " that is not locked");
        return rec.result;
    }

    Acad::ErrorStatus sendStringToExecute(AcApDocument *docP, const ACHAR *execute, bool activate,
                                          bool wrapUpInactiveDoc, bool echoString) override {
        zvacad::Host &h = host();
        h.enter("sendStringToExecute");
        // Rejected input leaves no queue entry and no transcript line.
        if (h.findDocument(docP) == nullptr || execute == nullptr)
            return Acad::eInvalidInput;
        zvacad::CommandString cs;
        cs.document = docName(docP);
        cs.text = zvacad::toUtf8(execute);
        cs.activate = activate;
        cs.wrapUpInactiveDoc = wrapUpInactiveDoc;
        cs.echo = echoString;
        // The string is only queued; nothing in this call runs it, so the caller gets eOk before
        // the command has had any effect.
        h.mCommandStrings.push_back(cs);
        h.record("queue \"" + zvacad::escaped(cs.text) + "\" activate " + std::to_string(activate) +
                 " wrapUp " + std::to_string(wrapUpInactiveDoc) + " echo " +
                 std::to_string(echoString));
        return Acad::eOk;
    }

    void addReactor(AcApDocManagerReactor *reactorP) override {
        auto &r = host().mReactors;
        // A reactor is listed once however often it is added, so one removal is enough.
        if (reactorP != nullptr && std::find(r.begin(), r.end(), reactorP) == r.end())
            r.push_back(reactorP);
    }

    void removeReactor(AcApDocManagerReactor *reactorP) override {
        std::erase(host().mReactors, reactorP);
    }
};

}  // namespace

AcRxClass *AcApDocument::desc() {
    static AcRxClass sClass(ACRX_T("AcApDocument"), AcRxObject::desc());
    return &sClass;
}
AcRxClass *AcApDocManager::desc() {
    static AcRxClass sClass(ACRX_T("AcApDocManager"), AcRxObject::desc());
    return &sClass;
}

AcApDocManager *acDocManagerPtr() {
    // The manager keeps one address for the whole run. The presence flag is read on each call, so
    // changing it takes effect at the next call.
    static HostDocManager sManager;
    return host().mIsDocManagerPresent ? &sManager : nullptr;
}
