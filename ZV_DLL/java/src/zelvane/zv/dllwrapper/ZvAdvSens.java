package zelvane.zv.dllwrapper;

/** The sensitivities of the six axes. */
public class ZvAdvSens {
    public int mXSens;
    public int mYSens;
    public int mZSens;
    public int mASens;
    public int mBSens;
    public int mCSens;
}
