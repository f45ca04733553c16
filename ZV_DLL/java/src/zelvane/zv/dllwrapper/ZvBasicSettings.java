package zelvane.zv.dllwrapper;

/** The basic settings of a device. */
public class ZvBasicSettings {
    public boolean mIsDom;
    public int mTraSens;
    public int mRotSens;
    public int mNullRadius;
    public int mBrightnessBlue;
    public int mBrightnessDspl;
}
