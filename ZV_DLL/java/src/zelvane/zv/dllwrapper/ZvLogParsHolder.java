package zelvane.zv.dllwrapper;

/** The parameters of the client library's own log. */
public class ZvLogParsHolder {
    public String mLogFile = "";
    public int mMaxSize;
    public boolean mIsLogToFile;
    public boolean mIsLogToCnsl;
    public boolean mIsWrn;
    public boolean mIsCrt;
    public boolean mIsTrc;
    public boolean mIsDcm;
    public boolean mIsIcm;
    public boolean mIsInf;
    public boolean mIsDbg;
    public boolean mIsTmp;
    public String mExclFileToLog = "";
}
