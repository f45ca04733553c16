package zelvane.zv.dllwrapper;

/** A whole parameter set of a device. */
public class ZvDevPars {
    public String mName = "";
    public String mFileName = "";
    public ZvBasicSettings mBs = new ZvBasicSettings();
    public ZvAdvancedSettings mAs = new ZvAdvancedSettings();
    public ZvKeyAssignment mKa = new ZvKeyAssignment();
    public int mSysFuncNum;
    public int mExecApplLoadCfgNum;
    public ZvFunc[] mFuncList = new ZvFunc[140];

    public ZvDevPars() {
        for (int i = 0; i < mFuncList.length; ++i)
            mFuncList[i] = new ZvFunc();
    }
}
