package zelvane.zv.dllwrapper;

/** One byte (a mode bit mask), in or out of a native method. */
public class ZvByteHolder {
    public byte mVal;
}
