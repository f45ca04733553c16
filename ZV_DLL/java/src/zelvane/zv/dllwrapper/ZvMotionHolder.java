package zelvane.zv.dllwrapper;

/** One motion sample: the six axes, the two low/medium/high indicators, the event code and the time stamp. */
public class ZvMotionHolder {
    public short mX;
    public short mY;
    public short mZ;
    public short mA;
    public short mB;
    public short mC;
    public int mTraLmh;
    public int mRotLmh;
    public int mEvent;
    public int mTvSec;
    public int mTvUsec;
}
